#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addSpaceVerbs(Catalog&)
{
}
