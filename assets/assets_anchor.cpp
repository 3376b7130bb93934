// kestrova_assets holds only Qt resources; a static library needs one object of its own.
namespace kestrova::assets {
int anchor = 0;
}
