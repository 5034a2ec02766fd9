#include "EventServices.h"

const char kDefaultBroadcastProgram[] = "/usr/bin/wall";

CEventServices::~CEventServices() = default;
