#pragma once

#include <QString>

class QSaveFile;

namespace platform {

// Files that hold clinic data (visit notes waiting to be saved, the dictionary, stored images, the embedded
// database) are the owner's only: files 0600 in folders 0700. The mode is given when each is created, never
// set afterwards, so there is no moment in which another user of the computer could open one.
class PrivateFiles {
public:
    // Creates the folder, and any missing folder above it, with mode 0700; true when it exists afterwards.
    // An existing folder that others may enter is closed to them (one made by an older version).
    static bool makeFolder(const QString& path);
    // Opens the save file for writing so that what it creates is 0600 from the start. A file it replaces that
    // others could read is closed to them first. Its folder is the caller's (see makeFolder).
    static bool open(QSaveFile& file);
    // Creates an empty 0600 file when none exists (for a program that then opens it itself).
    static bool touch(const QString& path);
    // Closes an existing file to others (one an older version made); its owner keeps what they had.
    static void closeFileToOthers(const QString& path);
};

} // namespace platform
