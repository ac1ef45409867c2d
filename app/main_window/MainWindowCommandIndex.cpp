#include "app/main_window/MainWindowCommandIndex.h"

#include <vector>

#include "app/main_window/QVFileCommands.h"
#include "app/main_window/QVOutputCommands.h"
#include "app/main_window/QVPrintEmailCommands.h"
#include "app/main_window/QVToolCommands.h"
#include "app/main_window/QVWebPageCommands.h"

std::span<const QVMainCommand> MainCommandTable() {
  static const std::vector<QVMainCommand> all = [] {
    std::vector<QVMainCommand> rows;
    for (const QVCommandFamily* family :
         {&WindowOwnCommands(), &QVFileCommands::Family(), &QVOutputCommands::Family(), &QVToolCommands::Family(),
          &QVPrintEmailCommands::Family(), &QVWebPageCommands::Family()})
      rows.insert(rows.end(), family->commands.begin(), family->commands.end());
    return rows;
  }();
  return all;
}

const QVMainCommand* FindMainCommandHandler(int command) {
  for (const QVMainCommand& row : MainCommandTable()) {
    if (row.handle && command >= row.first && command <= row.last) return &row;
  }
  return nullptr;
}
