// Resource ids of the wizard's own plain texts.
#pragma once

#define IDS_NO_LANGUAGE 10020
#define IDS_OTHER_LANGUAGE 10021
#define IDS_SAME_LANGUAGE 10022
