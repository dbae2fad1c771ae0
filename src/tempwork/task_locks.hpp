#pragma once
// Serialises the read-modify-write of one task inside the process. The edit
// and the approval each read the stored task, change it in memory and write
// it back whole; without this, two of them on the same task interleave and
// the later write silently drops the other's change (an approval lost under
// an edit, or an edit made after the approval locked the task).
#include <cstdint>

#include "base/keyed_locks.hpp"

namespace zu::tempwork {

using TaskLock = KeyedLocks<std::int32_t>::Hold;

// Waits until no one holds task `id`, then holds it. Tasks are independent:
// locking one never waits for another.
TaskLock lock_task(std::int32_t id);

}  // namespace zu::tempwork
