/*
 * Deletes the edit box here, where its type is complete.
 */
#include "gui/cocoa/LDBEditDestroyer.h"

#include "gui/framework/LDBEdit.h"

LDBEditDestroyer::~LDBEditDestroyer() { delete pDbEdit; }
