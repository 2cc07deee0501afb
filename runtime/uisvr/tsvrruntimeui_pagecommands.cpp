#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addPageCommandVerbs(Catalog&)
{
}
