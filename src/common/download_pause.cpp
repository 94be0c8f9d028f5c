/*
 * Holds the single definition of the process-wide pause flag, initially clear.
 */
#include "common/download_pause.h"

namespace kestran {

std::atomic<bool> DOWNLOAD_PAUSED{false};

}  // namespace kestran
