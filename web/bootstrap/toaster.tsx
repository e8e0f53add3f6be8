// The toast library and the notification card, split from the first load:
// notify() queues until they arrive.
import type { ReactNode } from 'react';
import { toast, Toaster } from 'sonner';
import { NotificationCard } from './NotificationCard';
import type { NotificationVariant } from './notify';

export { Toaster, toast };

export function showNotice(notice: { id: string; variant: NotificationVariant; message: ReactNode; duration: number }) {
  const { id, variant, message, duration } = notice;
  toast.custom(() => <NotificationCard variant={variant} message={message} />, { id, duration });
}
