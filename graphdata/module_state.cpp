#include "graphdata/module_state.h"

#include <utility>

namespace graphdata {
namespace {

struct GraphDataModule {
  com::SafeArray GraphArr{{0, 30}, {0, 30}};
  int16_t GraphRows = 0;
  int16_t GraphColumns = 0;
  com::Ref<host::IRepository> GraphRepository;
  com::Ref<IUserControl1> GraphControl;
};

// Destroyed when the component unloads. The references it may still hold are
// counted ones, so releasing them then is safe even after the host has let go
// of its own.
GraphDataModule& Module() {
  static GraphDataModule module;
  return module;
}

}  // namespace

com::SafeArray& GraphArr() { return Module().GraphArr; }
int16_t& GraphRows() { return Module().GraphRows; }
int16_t& GraphColumns() { return Module().GraphColumns; }
com::Ref<host::IRepository>& GraphRepository() { return Module().GraphRepository; }
com::Ref<IUserControl1>& GraphControl() { return Module().GraphControl; }

void ResetGraphData() {
  // Swapped out first, so that whatever the released objects do while they
  // go finds the state already reset.
  GraphDataModule old = std::exchange(Module(), GraphDataModule{});
}

}  // namespace graphdata
