// Values the newer ISA card and its chip answer to: the sequence that unlocks
// the card's address register, the command that takes the card off the bus,
// and the key the chip's identification register holds. Shared by the
// miniport and the simulated card; plain constants, no run-time library.
#pragma once

#define ZR27_UNLOCK_LENGTH 5
#define ZR27_DTC436_KEY_LENGTH 6

// The first byte goes to port 0x779, the other four to port 0x379.
static const unsigned char kZr27UnlockSequence[ZR27_UNLOCK_LENGTH] = {0x5A, 0xC3, 0x96, 0x3C, 0xA5};
static const unsigned char kZr27ClearCommand = 0x4E;
static const unsigned char kDtc436IdentificationKey[ZR27_DTC436_KEY_LENGTH] = {0x44, 0x54, 0x43, 0x34, 0x33, 0x36};

// The card decodes its address programming at these two ports.
#define ZR27_FIRST_UNLOCK_PORT 0x779
#define ZR27_PROGRAM_PORT 0x379
