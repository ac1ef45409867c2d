// The folders the system keeps data in, offers as defaults or shows, found through the XDG base
// and user directories. Every destination holds 260 bytes; no query fails.
#pragma once

enum LSearchPathDirectory {
  kCachesDirectory,              // $XDG_CACHE_HOME/Quorvanta
  kPicturesDirectory,            // XDG_PICTURES_DIR of user-dirs.dirs
  kApplicationDirectory,         // $XDG_DATA_HOME/applications
  kDocumentDirectory,            // XDG_DOCUMENTS_DIR
  kDownloadsDirectory,           // XDG_DOWNLOAD_DIR
  kApplicationSupportDirectory,  // $XDG_DATA_HOME
};

// The folder the platform names for the directory or, when it names none, the home folder
// joined with the fallback, created when missing.
void GetStandardFolder(char* destination, LSearchPathDirectory directory, const char* fallback);
// Created (private) when missing.
void GetCachesFolder(char* destination);
void GetPicturesFolder(char* destination);
void GetApplicationsFolder(char* destination);
void GetDocumentsFolder(char* destination);
void GetDownloadsFolder(char* destination);
void GetApplicationSupportFolder(char* destination);
void GetSystemApplicationsFolder(char* destination);
void GetHomeFolder(char* destination);
// The product's own data folder and its subfolders, created (private) when missing.
void GetAppDataFolder(char* destination);
void GetAppDataSubfolder(const char* name, char* destination);
void GetSharedFolder(char* destination);
// "help" in the program's resources folder; empty when the resources were not found.
void GetHelpFolder(char* destination);
