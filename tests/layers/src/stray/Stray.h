// In a folder the order does not list.
#pragma once
