#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addOutgoingRequestVerbs(Catalog&)
{
}
