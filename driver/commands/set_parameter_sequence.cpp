// SN_SetParameter: reserve the scanner, send the gamma tables, set the window.
#include <cstring>
#include <vector>

#include "../api/debug_log.h"
#include "../api/driver_state.h"
#include "../device/device_model.h"
#include "../transport/transport.h"
#include "gamma_tables.h"
#include "scsi_bytes.h"
#include "sequences.h"
#include "window_descriptor.h"

namespace {

// Prepares the scanner for a scan in a fixed order: ready check, reservation, gamma tables, second
// ready check, window. The gamma step must precede the window, because the descriptor tells the
// scanner whether tables were sent and BuildWindowData runs once g_gammaSent is settled. Tables
// are built, adjusted and sent from one GammaBuffer, which is freed after the SEND whether or not
// that succeeded. The first failing command ends the sequence and is recorded through
// CommandFailed.
constexpr uint16_t kSeqSetParameter = 1;
constexpr uint8_t kSendGamma = 0x03;
constexpr uint8_t kCompositionGray = 2;
constexpr uint8_t kCompositionColour = 6;
// The three parts of a 14-bit colour table carry their colour in the head.
constexpr uint8_t kPartHeads[3] = {0x25, 0x29, 0x2D};
constexpr int32_t kErrorOtherFailure = 48;

constexpr char kTextTurSetParameter[] = "USCSI_TEST_UNIT_READY In SN_SetParameter";
constexpr char kTextReserve[] = "USCSI_RESERVE_UNIT In SN_SetParameter";
constexpr char kTextSendGamma[] = "USCSI_SEND In SN_SetParameter";
constexpr char kTextSetWindow[] = "USCSI_SET_WINDOW In SN_SetParameter";

// Serves the commands that carry no data, TEST UNIT READY and RESERVE UNIT: apart from the opcode
// their six bytes are zero.
int Simple(int32_t handle, uint8_t opcode, const char* text)
{
    const uint8_t cdb[6] = {opcode, 0, 0, 0, 0, 0};
    ShowScsiCommandText(text);
    return ExecuteScsi(handle, cdb, sizeof cdb, nullptr, 0, nullptr, 0);
}

int Send(int32_t handle, const uint8_t* data, uint32_t length)
{
    uint8_t cdb[10] = {0x2A, 0, kSendGamma, 0, 0, 0, 0, 0, 0, 0};
    WriteBe24(cdb + 6, length);
    ShowScsiCommandText(kTextSendGamma);
    return ExecuteScsi(handle, cdb, sizeof cdb, data, length, nullptr, 0);
}

// The tables for this scan, or an empty buffer when none is to be sent.
int BuildGammaTables(const UdParameterRequest* request, GammaBuffer& buffer)
{
    const UdScanParameters& p = g_deviceParameters;
    const int32_t gamma = g_gammaValue;
    const bool deviceGamma = DeviceAppliesGamma(gamma);
    if (const UdGammaTable* table = request->gammaTable) {
        int result = BuildGammaSendBuffer(table, buffer);
        if (result != UD_OK)
            return result;
        // A refused transform is noted as 121 but does not stop the scan: the result stays UD_OK
        // and the caller's table goes out without the gamma value. When the scanner applies the
        // value itself, the table is not touched here.
        if (!deviceGamma && ApplyGammaValue(buffer, gamma) != 0)
            g_error.errorCode = 121;
        ApplyHighlightShadow(buffer);
        return UD_OK;
    }
    const bool toneTable = NeedsToneProcessing();
    // Leaves the buffer empty, which SN_SetParameter reads from buffer.data as nothing to send.
    // Gamma 1000 is 1.0, a straight line, so a table is worth building then just for highlight and
    // shadow.
    if ((deviceGamma || gamma == 1000) && !toneTable)
        return UD_OK;
    // When the scanner applies the gamma value itself, a table made only for
    // highlight and shadow stays linear, or the value would count twice.
    int32_t tableGamma = deviceGamma ? 1000 : gamma;
    int result = BuildDefaultGammaTable(tableGamma, p.composition == kCompositionColour ? 3 : 1, p.channel,
                                        DeviceGammaInputBits(), p.bitsPerSample, buffer);
    if (result != UD_OK)
        return result;
    if (toneTable)
        ApplyHighlightShadow(buffer);
    return UD_OK;
}

// Answers the transport status of the first failing SEND, or 0.
int SendGammaTables(int32_t handle, const GammaBuffer& buffer)
{
    const uint8_t* head = buffer.data;
    // Recognises three 14-bit tables by the head alone. Other buffers, including three 10-bit
    // tables, go out in a single SEND.
    const bool threeParts = (head[0] & 3) == 3 && head[2] == 0x10;
    if (!threeParts)
        return Send(handle, buffer.data, buffer.size);
    // The head is stored once in front of the three tables, so it is taken off before dividing.
    // With 16384 two-byte entries per colour, tableBytes is 32768.
    const uint32_t tableBytes = (buffer.size - kGammaHeadLength) / 3;
    std::vector<uint8_t> part(kGammaHeadLength + tableBytes);
    std::memcpy(part.data(), head, kGammaHeadLength);
    for (uint32_t c = 0; c < 3; ++c) {
        // Head and buffer are reused between the parts; the first head byte and the entries are
        // what changes.
        part[0] = kPartHeads[c];
        std::memcpy(part.data() + kGammaHeadLength, head + kGammaHeadLength + c * tableBytes, tableBytes);
        int status = Send(handle, part.data(), static_cast<uint32_t>(part.size()));
        if (status != kTransportOk)
            return status;
    }
    return kTransportOk;
}

}  // namespace

int SN_SetParameter(int32_t handle, const UdParameterRequest* request)
{
    g_error.sequenceStep = kSeqSetParameter;
    int status = Simple(handle, 0x00, kTextTurSetParameter);
    if (status != kTransportOk)
        return CommandFailed(kFailedTestUnitReady, status);
    status = Simple(handle, 0x16, kTextReserve);
    if (status != kTransportOk)
        return CommandFailed(kFailedReserveUnit, status);

    // Cleared before the composition test, so a line art scan, which skips the whole block, does
    // not inherit the flag from an earlier scan.
    g_gammaSent = false;
    if (g_deviceParameters.composition >= kCompositionGray) {
        GammaBuffer buffer;
        int result = BuildGammaTables(request, buffer);
        if (result != UD_OK)
            return result;
        if (buffer.data) {
            // Alignment comes last because the earlier steps work on plain values. On such a model
            // the 12-bit entry 4095 leaves as 65520, shifted up by 4.
            if (WantsLeftAlignedGamma(g_model.modelCode))
                LeftAlignGammaOutput(buffer);
            status = SendGammaTables(handle, buffer);
            FreeGammaBuffer(buffer);
            if (status != kTransportOk)
                return CommandFailed(kFailedSend, status);
            g_gammaSent = true;
        }
    }

    status = Simple(handle, 0x00, kTextTurSetParameter);
    if (status != kTransportOk)
        return CommandFailed(kFailedTestUnitReady, status);
    uint8_t* data = SharedDataBuffer();
    // The buffer is shared with INQUIRY and sense data, so old bytes must go before the
    // descriptors are laid into it.
    std::memset(data, 0, kSharedDataSize);
    uint32_t length = BuildWindowData(data, kSharedDataSize);
    if (length == 0) {
        // A descriptor length the shared buffer cannot hold is never sent.
        g_error.failedCommand = kFailedSetWindow;
        g_error.errorCode = kErrorOtherFailure;
        return UD_DEVICE_FAILED;
    }
    uint8_t cdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteBe24(cdb + 6, length);
    ShowScsiCommandText(kTextSetWindow);
    status = ExecuteScsi(handle, cdb, sizeof cdb, data, length, nullptr, 0);
    if (status != kTransportOk)
        return CommandFailed(kFailedSetWindow, status);
    // Reset on success alone; after a failure the step stays at 1 and tells which sequence
    // stopped.
    g_error.sequenceStep = 0;
    return UD_OK;
}
