// The 5380 bus controller core both cards carry: its registers at the card's
// base and the bits the miniports use. What a card adds beyond the core
// stays in its own source.
#pragma once

namespace core5380 {

const ULONG kOutputData = 0;  // read: current SCSI data
const ULONG kInitiatorCommand = 1;
const ULONG kMode = 2;
const ULONG kTargetCommand = 3;
const ULONG kBusStatus = 4;  // write: select enable
const ULONG kSelectEnable = 4;
const ULONG kBusAndStatus = 5;
const ULONG kResetInterrupt = 7;  // write: start DMA initiator receive
const ULONG kStartDmaReceive = 7;
const ULONG kHostBuffer = 8;
const ULONG kChipStatus = 9;  // write: chip control
const ULONG kChipControl = 9;
const ULONG kBlockCounterLow = 10;
const ULONG kBlockCounterHigh = 12;
const ULONG kResidualCount = 13;

const UCHAR kIcrDataBus = 0x01, kIcrAtn = 0x02, kIcrSel = 0x04, kIcrBsy = 0x08, kIcrAck = 0x10, kIcrRst = 0x80;
const UCHAR kIcrLostArbitration = 0x20, kIcrArbitrating = 0x40;
const UCHAR kModeArbitrate = 0x01, kModeDma = 0x02, kModeEndOfProcess = 0x08;
const UCHAR kBusReq = 0x20, kBusBsy = 0x40;
const UCHAR kChipAccessible = 0x80, kHostBufferNotReady = 0x04;
const UCHAR kControlReset = 0x80;
const UCHAR kResidualSelect = 2, kResidualDeselect = 1;

}  // namespace core5380
