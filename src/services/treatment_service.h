#pragma once

// Kept for code written before the treatment services got their own folder.
#include "services/treatments/treatment_service.h"
