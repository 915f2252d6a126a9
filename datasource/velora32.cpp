// The data source library. The TWAIN layer and its exports come from the core;
// the main frame installs itself as the data source's main frame when it loads.
#include "ds_entry.h"
