#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addContactVerbs(Catalog&)
{
}
