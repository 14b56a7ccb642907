// Points the process-wide encoder binding (IcDll) at lockbridge-encoder-host:
// each of the six functions becomes a request to the host, so the driver
// and the test dialog call the library as they always have. A call the host
// could not carry out answers 4, what the library answers for a port it
// cannot talk to; ClosePort and _beep, whose results nobody reads, too.
//
// The host must outlive the binding's use; UnbindIcDllFromHost clears the
// binding (calls then fail as on an unbound library). Same thread contract
// as the host's Call.
#pragma once

class TEncoderHostClient;

void BindIcDllToHost(TEncoderHostClient& host);
void UnbindIcDllFromHost();
