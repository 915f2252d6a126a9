// The read-ahead thread: reads the scanner into a ring of pages while the
// caller is still busy with earlier lines; the read stage takes whole pages.
#pragma once

#include <cstdint>

#include "read_pipeline.h"

// Whether the read-ahead thread serves this scan (debug switch, not on the
// ZR27 card, not line-sequential, not preview modes, not from a file).
bool ReadAheadWanted();

// Sizes pages and block for this line size and empties the ring; answers
// the page size in bytes.
uint32_t ReadAheadSettings(uint32_t lineBytes);

// Allocates the ring's block; false when half the free address space is
// smaller than the block or the allocation fails.
bool AllocPageBlock();

// Hands over the next whole page: data points to it until the next call or
// the end of the scan; 0, 2 (the thread could not start) or 3 (the page
// holds a failed read).
int ReadAheadRead(StageContext* context, uint8_t** data, uint32_t* got);

void SetReadThreadPriority(int priority);

// End of the scan: ends the thread, frees the block, returns the events to
// their initial states.
void StopReadAhead();

// For tests and the stage table: pages per block and page bytes of the scan.
uint32_t ReadAheadPages();
