// The animation engine for the `m` components, split from the first load.
// Layout animations and drag are not used, so the smaller bundle is enough.
import { domAnimation } from 'motion/react';

export default domAnimation;
