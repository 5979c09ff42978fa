#include "LineTable.h"
