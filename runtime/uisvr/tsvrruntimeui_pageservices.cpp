#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addPageServiceVerbs(Catalog&)
{
}
