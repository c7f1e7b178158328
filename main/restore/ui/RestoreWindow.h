// Placeholder: filled by its owner.
#pragma once
