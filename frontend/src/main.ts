// Boot: the transport is installed once, before anything else runs.
import { installTransport } from './bridge/transport';

installTransport();
