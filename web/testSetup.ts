// A loaded machine (a build beside the tests, two cores) can take seconds to
// reach a state the page reaches at once on a quiet one: waits for a state get
// a deadline that only a real fault runs out.
import { configure } from '@testing-library/dom';

configure({ asyncUtilTimeout: 10_000 });
