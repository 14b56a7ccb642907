/*
 * Sends one plain HTTP request and splits the raw answer into status, headers and body. A metrics
 * page can then be searched for one sample or handed to promtool through a shell.
 */
#include "tests/support/MetricsScrape.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/WireClient.h"

THttpReply HttpRequest(int port, const std::string& method,
                       const std::string& path, const char* source,
                       double timeoutSeconds) {
  THttpReply reply;
  const int fd = ConnectTo(port, timeoutSeconds, source);
  if (fd < 0) return reply;
  reply.Connected = true;
  const std::string request = method + " " + path +
                              " HTTP/1.1\r\nHost: localhost\r\n"
                              "Connection: close\r\n\r\n";
  // With MSG_NOSIGNAL a connection the peer has closed gives an error return instead of a SIGPIPE,
  // which would by default end the test program.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return reply;
  }
  std::string received;
  char chunk[4096];
  for (;;) {
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;  // closed, reset or timed out
    received.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  const size_t headersEnd = received.find("\r\n\r\n");
  if (received.compare(0, 9, "HTTP/1.1 ") != 0 || headersEnd == std::string::npos)
    return reply;
  // In "HTTP/1.1 200 OK" the code starts at index 9, so atoi reads 200 and stops at the blank.
  reply.Status = std::atoi(received.c_str() + 9);
  reply.Headers = received.substr(0, headersEnd);
  reply.Body = received.substr(headersEnd + 4);
  return reply;
}

double SampleValue(const std::string& page, const std::string& series) {
  std::istringstream lines(page);
  // The blank after the name must match too, so a search for "up" passes over "up_total 3"; the
  // size test keeps that index inside the line.
  for (std::string line; std::getline(lines, line);)
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 &&
        line[series.size()] == ' ')
      return std::strtod(line.c_str() + series.size() + 1, nullptr);
  return -1;
}

TProgramRun PromtoolCheck(const TTempDir& dir, const std::string& page) {
  WriteWholeFile(dir.File("scrape.txt"), page);
  // The shell is needed for the redirections; 2>&1 brings both of promtool's outputs into Out.
  return RunProgram("/bin/sh", {"-c", "promtool check metrics < '" +
                                          dir.File("scrape.txt") + "' 2>&1"});
}
