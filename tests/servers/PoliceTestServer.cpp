// A police interface build as an integrator writes one: a provider of its
// own and RunServer. Its provider always holds the same guest, one whose
// name needs escaping, so the end-to-end tests know the reply to expect.
#include "app/ServerEntry.h"
#include "tests/support/TestPoliceProvider.h"

int main(int argc, char** argv) {
  TTestPoliceProvider provider;
  provider.Guest = SampleGuest();
  provider.Guest->Name = "A&B <C>";
  return RunServer(argc, argv, provider);
}
