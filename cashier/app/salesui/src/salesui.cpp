// The receipt screen and the payment step on the toolkit.
#include "salesui.h"
