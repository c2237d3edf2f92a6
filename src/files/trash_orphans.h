#pragma once

#include "types.h"

#include <sys/types.h>

// Removes the records, in the trashes a file of this folder goes to, that can never lead to a
// file any more: a record of one of the folder's files whose file is not in the trash, a
// temporary record, a leftover of a record written by hand; each only once nobody can be
// writing it. Returns how many were removed.
int removeOrphanRecordsOf(const PathText& folder, dev_t device, const TextList& files);
