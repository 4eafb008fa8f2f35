// The source of services of the message store's `start` under way.
#include "msg_store/doubles/store_services.h"

store_service_source* store_service_source::of_start = nullptr;
