// The life of one connection: read the request up to its NUL, decode it,
// hand it to a new handler of the interface kind.
#pragma once

#include <cstddef>

class TPeerConnection;
class TInfoMemo;

constexpr std::size_t kMaxRequestBytes = 16384;

// Runs on the connection's thread. Errors end the connection quietly: the
// listener closes it afterwards, and nothing is shown or logged here.
void TCPServerExecute(TPeerConnection& connection, TInfoMemo* memo);
