#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addAccessResponseVerbs(Catalog&)
{
}
