// Included ahead of every source of zph_snapshot_extra_field_tests and its
// machine library: one more entry in the snapshot's list.
#pragma once

#define ZPH_SNAPSHOT_EXTRA_SPECTRUM_FIELDS(X) X(int32_t, flash, record, every)
