// The four exports of libtallyscope.so.
#include "addin/module.h"

COM_DEFINE_SERVER_EXPORTS(TallyscopeModule())
