// Resource ids of the support tests' own module.
#pragma once

#define IDB_TILE24 101
#define IDB_DIB8 102
#define IDB_SHORT 103
#define IDB_MISSING 199
