/*
 * Holds the single RunSettings object, which starts with its member defaults.
 */
#include "run/settings.h"

RunSettings Settings;
