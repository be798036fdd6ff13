/*
 * Holds the last error code and the port and address that SetPort checks, as the shared base of
 * every device family.
 */
#include "devices/SampleBase.h"

bool SampleBase::SetError(int code) {
    errorCode = code;
    return false;
}

int SampleBase::GetError() {
    return errorCode;
}

std::string SampleBase::GetErrorText() {
    return ErrorTextOf(errorCode);
}

std::string SampleBase::GetTypeName() {
    return {};
}

int SampleBase::Reserved() {
    return 0;
}

bool SampleBase::SetPort(win::HANDLE handle, int newAddress) {
    if (handle == win::INVALID_HANDLE_VALUE) return SetError(err::PortInitFailed);
    // The handle is checked first, so a bad handle with a bad address reports 22.
    if (newAddress < 0 || newAddress > 255) return SetError(err::BadAddress);
    port = handle;
    address = newAddress;
    return true;
}
