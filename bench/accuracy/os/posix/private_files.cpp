/*
 * Clears the rights of group and others: 0666 becomes 0600.
 */
#include "bench/accuracy/os/private_files.h"

#include <sys/stat.h>

namespace ksr::accuracy {

void makeNewFilesPrivate() { umask(S_IRWXG | S_IRWXO); }

}  // namespace ksr::accuracy
