#pragma once

#include <atomic>

namespace kestran {

// Holds every running download at its next chunk while set. Cleared when a download starts.
extern std::atomic<bool> DOWNLOAD_PAUSED;

}  // namespace kestran
