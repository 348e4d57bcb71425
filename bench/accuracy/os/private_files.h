// Files for the user alone, since the pictures that this tool writes may be of a person's finger.
#pragma once

namespace ksr::accuracy {

// What this process creates from now on, file or folder, only its user can open. What exists keeps its rights.
void makeNewFilesPrivate();

}  // namespace ksr::accuracy
