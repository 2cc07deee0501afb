#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addOptionsVerbs(Catalog&)
{
}
