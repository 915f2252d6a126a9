/*
 * Runs one blocking DDE request from start to finish: opens a client instance, connects, asks for
 * the item and tears everything down again. The steps form one if/else chain, so the first failure
 * sets the error and control still reaches the shared release code below. The data received is
 * freed unread; the caller learns just the result code.
 */
#include "support/ddeclient.h"

namespace {

// A client only: no transaction is ever offered to it.
HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

}  // namespace

UINT DdeRequest(const std::string& service, const std::string& topic, const std::string& item)
{
    if (service.size() > kMaxDdeString || topic.size() > kMaxDdeString || item.size() > kMaxDdeString)
        return DMLERR_INVALIDPARAMETER;
    DWORD instance = 0;
    UINT error = DdeInitializeA(&instance, ClientCallback, APPCMD_CLIENTONLY, 0);
    if (error != DMLERR_NO_ERROR)
        return error;
    HSZ serviceName = DdeCreateStringHandleA(instance, service.c_str(), CP_WINANSI);
    HSZ topicName = DdeCreateStringHandleA(instance, topic.c_str(), CP_WINANSI);
    HSZ itemName = DdeCreateStringHandleA(instance, item.c_str(), CP_WINANSI);
    HCONV conversation = nullptr;
    if (!serviceName || !topicName || !itemName) {
        error = DdeGetLastError(instance);
    }
    else if (!(conversation = DdeConnect(instance, serviceName, topicName, nullptr))) {
        error = DdeGetLastError(instance);
    }
    else if (HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, itemName, CF_TEXT, XTYP_REQUEST,
                                                  kDdeRequestTimeout, nullptr)) {
        DdeFreeDataHandle(data);
    }
    else {
        error = DdeGetLastError(instance);
        // Zero means success to the caller, so a failed request that left no error code must still
        // return a non-zero one.
        if (error == DMLERR_NO_ERROR)
            error = DMLERR_NOTPROCESSED;
    }
    // The conversation and the string handles belong to the instance, so they are released before
    // it is uninitialized.
    if (conversation)
        DdeDisconnect(conversation);
    for (HSZ name : {serviceName, topicName, itemName})
        if (name)
            DdeFreeStringHandle(instance, name);
    DdeUninitialize(instance);
    return error;
}
