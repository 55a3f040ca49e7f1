// PLACEHOLDER: replaced by its owner.
#include "kit/base/text.h"
