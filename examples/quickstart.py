"""A first look at vormid."""

import vormid

print("vormid", vormid.__version__)
