// The instances of the time-sampled templates, compiled once here.
#include "plugins/sampledparams.h"

// Emits the members that the header's matching extern declarations leave out of including files; a
// type declared there but not here can fail to link.
template class DefInterpolatedTParamBase<int>;
template class DefInterpolatedTParamBase<float>;
template class DefInterpolatedTParamBase<TUtils::Color>;
template class DefInterpolatedTParamBase<TUtils::AColor>;
template class DefInterpolatedTParamBase<TUtils::Matrix>;
template class DefInterpolatedTParamBase<TUtils::Transform>;
// Instantiates collapseRun too, so a new element type needs shareIfEqual to accept its arrays.
template class DefInterpolatedTListParamBase<int>;
template class DefInterpolatedTListParamBase<float>;
template class DefInterpolatedTListParamBase<TUtils::Vector>;
template class DefInterpolatedTListParamBase<TUtils::DefMapChannelsParam::MapChannel>;
