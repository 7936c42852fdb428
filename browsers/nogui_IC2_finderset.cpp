#include "browsers/nogui_IC2_dispatch.h"

// The finder procedures plug in here.
const TICFinders& DefaultICFinders() {
  static const TICFinders finders{};
  return finders;
}
