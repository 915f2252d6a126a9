// The datapath scan tests run as Windows 95, where SCSI goes over ASPI.
#include <aspi_test_setup.h>

VESK_ASPI_TEST_PROGRAM();
