/*
 * Deletes pDbEdit with its holder; delete needs LDBEdit's full definition.
 */
#include "gui/framework/native/LDBEditDestroyer.h"

#include "gui/framework/LDBEdit.h"

LDBEditDestroyer::~LDBEditDestroyer() { delete pDbEdit; }
