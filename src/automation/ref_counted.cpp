/*
 * Keeps the process-wide count of live counted objects that NoteObjectBorn and NoteObjectDied
 * raise and lower.
 */
#include "automation/ref_counted.h"

namespace qorv {
namespace {

std::atomic<long> g_liveObjects{0};

}  // namespace

void NoteObjectBorn() { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }
void NoteObjectDied() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }
long LiveAutomationObjects() { return g_liveObjects.load(); }

}  // namespace qorv
