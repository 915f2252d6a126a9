// The record the driver library hands to the Still Image device's Escape
// (function 0) for one SCSI command, and the status values the receiver
// writes into it. Shared by the driver library, our Still Image driver and
// the test stand-in; 32-bit layout.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
struct StiEscapeRecord {
    const uint8_t* cdb;     // +0
    uint32_t cdbLength;     // +4: 6 or 10
    uint8_t* data;          // +8: to send or to receive; null when none
    uint32_t dataLength;    // +12
    uint32_t status;        // +16: SRB status byte, written by the receiver
    uint8_t sense[36];      // +20: written by the receiver
};
#pragma pack(pop)
static_assert(sizeof(StiEscapeRecord) == 56);
static_assert(offsetof(StiEscapeRecord, cdbLength) == 4);
static_assert(offsetof(StiEscapeRecord, data) == 8);
static_assert(offsetof(StiEscapeRecord, dataLength) == 12);
static_assert(offsetof(StiEscapeRecord, status) == 16);
static_assert(offsetof(StiEscapeRecord, sense) == 20);

constexpr uint32_t kStiEscapeFunction = 0;
constexpr uint32_t kStiEscapeSenseLength = 36;

// SRB status values as the SCSI port reports them in the low six bits of the
// status; a data overrun (or underrun) is reported by the receiver as success.
constexpr uint32_t kSrbStatusPending = 0x00;   // also: not delivered
constexpr uint32_t kSrbStatusSuccess = 0x01;
constexpr uint32_t kSrbStatusError = 0x04;
constexpr uint32_t kSrbStatusBusy = 0x05;
constexpr uint32_t kSrbStatusSelectionTimeout = 0x0A;
constexpr uint32_t kSrbStatusDataOverrun = 0x12;
constexpr uint32_t kSrbStatusMask = 0x3F;
constexpr uint32_t kSrbStatusSenseValid = 0x80;   // the sense bytes hold the device's sense data
