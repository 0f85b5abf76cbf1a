<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AttendanceSheet</name>
    <message>
        <source>学生ID</source>
        <translation>Student ID</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>首次进入</source>
        <translation>First joined</translation>
    </message>
    <message>
        <source>最后离开</source>
        <translation>Last left</translation>
    </message>
    <message>
        <source>在场分钟</source>
        <translation>Minutes present</translation>
    </message>
    <message>
        <source>讨论</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>表情</source>
        <translation>Emoticons</translation>
    </message>
    <message>
        <source>送花</source>
        <translation>Flowers</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>第%1次点名时在场</source>
        <translation>Present at roll call %1</translation>
    </message>
    <message>
        <source>是</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>no</translation>
    </message>
</context>
<context>
    <name>CKitWindow</name>
    <message>
        <source>调整窗口大小</source>
        <translation>Resize the window</translation>
    </message>
</context>
<context>
    <name>CLinkIndicator</name>
    <message>
        <source>请求失败，正在重试（已失败 %1 次）</source>
        <translation>A request failed and is being repeated (%1 failed so far)</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>连接已断开</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>连接已断开，正在重新连接</source>
        <translation>Disconnected, reconnecting</translation>
    </message>
    <message>
        <source>课堂服务器</source>
        <translation>Course server</translation>
    </message>
    <message>
        <source>直播视频</source>
        <translation>Live video</translation>
    </message>
    <message>
        <source>教室中控</source>
        <translation>Room control</translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1分%2秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1时%2分%3秒</source>
        <translation>%1 h %2 min %3 s</translation>
    </message>
    <message>
        <source>尚无画面</source>
        <translation>none yet</translation>
    </message>
    <message>
        <source>%1 秒前</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>声音: 正在播放</source>
        <translation>Sound: playing</translation>
    </message>
    <message>
        <source>声音: 已静音</source>
        <translation>Sound: muted</translation>
    </message>
    <message>
        <source>声音: 没有输出设备</source>
        <translation>Sound: no output device</translation>
    </message>
    <message>
        <source>声音: 尚无声音</source>
        <translation>Sound: none yet</translation>
    </message>
    <message>
        <source>画面: %1 帧/秒，%2 kbit/s
丢失数据报: %3，迟到: %4，乱序数据报: %5
网络抖动: %6 毫秒
最后一帧画面: %7</source>
        <translation>Picture: %1 frames/s, %2 kbit/s
Datagrams lost: %3, late: %4, out of order: %5
Network jitter: %6 ms
Last picture: %7</translation>
    </message>
    <message>
        <source>课堂</source>
        <translation>Class</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>中控</source>
        <translation>Room</translation>
    </message>
    <message>
        <source>%1: %2
自 %3 起（%4）</source>
        <translation>%1: %2
since %3 (%4)</translation>
    </message>
    <message>
        <source>
第 %1 次重新连接: %2 秒后</source>
        <translation>
Reconnection %1: in %2 s</translation>
    </message>
    <message>
        <source>
第 %1 次重新连接: 正在进行</source>
        <translation>
Reconnection %1: in progress</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>CLumadesk</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>开始时间: </source>
        <translation>Starts: </translation>
    </message>
    <message>
        <source>结束时间: </source>
        <translation>Ends: </translation>
    </message>
    <message>
        <source>课程名称: </source>
        <translation>Course: </translation>
    </message>
    <message>
        <source>讨 论</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>成员(%1)</source>
        <translation>Class (%1)</translation>
    </message>
    <message>
        <source>作 业</source>
        <translation>Homework</translation>
    </message>
    <message>
        <source>课堂互动不可用</source>
        <translation>Class interaction unavailable</translation>
    </message>
    <message>
        <source>课程服务器拒绝了本次登录，或成员、作业页面未能启动。
讨论、成员和作业功能暂时无法使用；直播画面和教室控制不受影响。
请关闭控制台后重新进入课堂，如仍失败请联系管理员。</source>
        <translation>The course server refused this login, or the member or homework page could not start.
Chat, members and homework cannot be used for now; the live picture and room control are not affected.
Please close the console and enter the class again; if it still fails, contact your administrator.</translation>
    </message>
    <message>
        <source>打开课堂记录</source>
        <translation>Open lesson record</translation>
    </message>
    <message>
        <source>课堂记录文件夹</source>
        <translation>Lesson record folder</translation>
    </message>
    <message>
        <source>课堂记录</source>
        <translation>Lesson record</translation>
    </message>
    <message>
        <source>还没有课堂记录。</source>
        <translation>There is no lesson record yet.</translation>
    </message>
    <message>
        <source>无法打开 %1</source>
        <translation>Cannot open %1</translation>
    </message>
    <message>
        <source>结束本节课？</source>
        <translation>End this lesson?</translation>
    </message>
    <message>
        <source>直播将对所有学生结束。</source>
        <translation>The broadcast ends for all students.</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>End</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>最大化</source>
        <translation>Maximise</translation>
    </message>
    <message>
        <source>讨论</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Class</translation>
    </message>
    <message>
        <source>作业</source>
        <translation>Homework</translation>
    </message>
    <message>
        <source>%1（Ctrl+%2）</source>
        <translation>%1 (Ctrl+%2)</translation>
    </message>
    <message>
        <source>还剩 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>已超时 %1</source>
        <translation>%1 over time</translation>
    </message>
    <message>
        <source>讨论(%1)</source>
        <translation>Chat (%1)</translation>
    </message>
</context>
<context>
    <name>CSoundButton</name>
    <message>
        <source>声音</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>声音: 已静音（音量 %1%）</source>
        <translation>Sound: muted (volume %1%)</translation>
    </message>
    <message>
        <source>声音: 音量 %1%</source>
        <translation>Sound: volume %1%</translation>
    </message>
</context>
<context>
    <name>CVideoWidget</name>
    <message>
        <source>视频信号中断</source>
        <translation>Video signal lost</translation>
    </message>
    <message>
        <source>
正在重新连接…</source>
        <translation>
Reconnecting…</translation>
    </message>
    <message>
        <source>直播画面</source>
        <translation>Live picture</translation>
    </message>
</context>
<context>
    <name>CWndDisplay</name>
    <message>
        <source>更换</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>更换数据源</source>
        <translation>Change the video source</translation>
    </message>
    <message>
        <source>请输入数据源地址!</source>
        <translation>Enter the video source address</translation>
    </message>
    <message>
        <source>连 接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>设为默认</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>连接数据源失败,
请检查数据源!</source>
        <translation>Could not connect to the video source,
please check the source.</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>数据源地址格式不正确,
请重新输入!</source>
        <translation>The source address is not valid,
please enter it again.</translation>
    </message>
    <message>
        <source>数据源地址: %1</source>
        <translation>Video source: %1</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>数据源地址</source>
        <translation>Video source address</translation>
    </message>
</context>
<context>
    <name>CWndFarCtrl</name>
    <message>
        <source>远遥控制:</source>
        <translation>Camera:</translation>
    </message>
    <message>
        <source>设置预置位</source>
        <translation>Set preset</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Lo</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Mid</translation>
    </message>
    <message>
        <source>高</source>
        <translation>Hi</translation>
    </message>
    <message>
        <source>向上</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>向下</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>向左</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>向右</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>预置位 %1</source>
        <translation>Preset %1</translation>
    </message>
    <message>
        <source>%1（按住鼠标或空格键）</source>
        <translation>%1 (hold the mouse button or Space)</translation>
    </message>
</context>
<context>
    <name>CWndHomeWork</name>
    <message>
        <source>获取失败，正在重试…</source>
        <translation>Could not be fetched, trying again…</translation>
    </message>
    <message>
        <source>获取失败</source>
        <translation>Could not be fetched</translation>
    </message>
    <message>
        <source>布置作业</source>
        <translation>Assign</translation>
    </message>
    <message>
        <source>与课堂服务器的连接已断开，作业未布置，请稍后再试!</source>
        <translation>The course server is not connected: the question was not assigned. Please try again later.</translation>
    </message>
    <message>
        <source>获取详细信息</source>
        <translation>Get details</translation>
    </message>
    <message>
        <source>获取作业结果</source>
        <translation>Get results</translation>
    </message>
    <message>
        <source>请先选择一道作业题!</source>
        <translation>Select a question first.</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>作业</source>
        <translation>Homework</translation>
    </message>
    <message>
        <source>Enter 获取详细信息，菜单键或 Shift+F10 打开所选作业题的菜单</source>
        <translation>Enter gets the details; the menu key or Shift+F10 opens the selected question&apos;s menu</translation>
    </message>
</context>
<context>
    <name>CWndLayout</name>
    <message>
        <source>视频布局:</source>
        <translation>Layout:</translation>
    </message>
    <message>
        <source>视频布局 %1</source>
        <translation>Video layout %1</translation>
    </message>
</context>
<context>
    <name>CWndTalk</name>
    <message>
        <source>与课堂服务器的连接已断开，正在重新连接…</source>
        <translation>The course server is not connected, reconnecting…</translation>
    </message>
    <message>
        <source>与课堂服务器的连接已断开</source>
        <translation>The course server is not connected</translation>
    </message>
    <message>
        <source>已重新连接</source>
        <translation>Connected again</translation>
    </message>
    <message>
        <source>【公告】:</source>
        <translation>[Notice]: </translation>
    </message>
    <message>
        <source>表情</source>
        <translation>Emoticons</translation>
    </message>
    <message>
        <source>发送图片</source>
        <translation>Send picture</translation>
    </message>
    <message>
        <source>全体禁言</source>
        <translation>Mute all</translation>
    </message>
    <message>
        <source>发布公告</source>
        <translation>Publish</translation>
    </message>
    <message>
        <source>发 送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>公告</source>
        <translation>notice</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>message</translation>
    </message>
    <message>
        <source>解除全体禁言</source>
        <translation>Unmute all</translation>
    </message>
    <message>
        <source>与课堂服务器的连接已断开，%1未发送</source>
        <translation>The course server is not connected: the %1 was not sent</translation>
    </message>
    <message numerus="yes">
        <source>更早的 %n 条消息已不在此显示，课堂记录中有全部消息</source>
        <translation>
            <numerusform>%n earlier message is no longer shown here; the lesson record has every message</numerusform>
            <numerusform>%n earlier messages are no longer shown here; the lesson record has every message</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>更早的 %n 条消息已不在此显示</source>
        <translation>
            <numerusform>%n earlier message is no longer shown here</numerusform>
            <numerusform>%n earlier messages are no longer shown here</numerusform>
        </translation>
    </message>
    <message>
        <source>发布公告（在公告栏按 Enter）</source>
        <translation>Publish the notice (Enter in the notice box)</translation>
    </message>
    <message>
        <source>发送（在输入框按 Enter，Shift+Enter 换行）</source>
        <translation>Send (Enter in the input; Shift+Enter for a new line)</translation>
    </message>
    <message>
        <source>图片 (*.jpg *.jpeg *.png)</source>
        <translation>Pictures (*.jpg *.jpeg *.png)</translation>
    </message>
    <message>
        <source>图片无法发送：无法读取，或无法缩小到 %1 字节以内</source>
        <translation>Picture not sent: it cannot be read, or not made smaller than %1 bytes</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>picture</translation>
    </message>
    <message>
        <source>讨论记录</source>
        <translation>Chat history</translation>
    </message>
    <message>
        <source>Enter 发送，Shift+Enter 换行</source>
        <translation>Enter sends, Shift+Enter starts a new line</translation>
    </message>
    <message>
        <source>表情 %1</source>
        <translation>Emoticon %1</translation>
    </message>
</context>
<context>
    <name>CWndUserList</name>
    <message>
        <source>全体点名</source>
        <translation>Roll call</translation>
    </message>
    <message>
        <source>禁言</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>连接已断开，%1未发送</source>
        <translation>Not connected: %1 not sent</translation>
    </message>
    <message>
        <source>解除禁言</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>还没有学生登录，无法点名!</source>
        <translation>No student has logged in yet: there is nobody to call.</translation>
    </message>
    <message>
        <source>点名</source>
        <translation>roll call</translation>
    </message>
    <message>
        <source>第%1次点名结果: %2/%3</source>
        <translation>Roll call %1: %2/%3</translation>
    </message>
    <message>
        <source>获取第%1次点名结果失败!</source>
        <translation>Could not get the result of roll call %1.</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Class</translation>
    </message>
    <message>
        <source>菜单键或 Shift+F10 打开所选成员的菜单</source>
        <translation>The menu key or Shift+F10 opens the selected member&apos;s menu</translation>
    </message>
    <message>
        <source>按姓名或ID查找学生</source>
        <translation>Find a student by name or ID</translation>
    </message>
    <message>
        <source>查找学生</source>
        <translation>Find a student</translation>
    </message>
    <message>
        <source>%1，已禁言</source>
        <translation>%1, muted</translation>
    </message>
</context>
<context>
    <name>HomeWorkTexts</name>
    <message>
        <source>单选题</source>
        <translation>Single choice</translation>
    </message>
    <message>
        <source>多选题</source>
        <translation>Multiple choice</translation>
    </message>
    <message>
        <source>判断题</source>
        <translation>True or false</translation>
    </message>
    <message>
        <source>填空题</source>
        <translation>Fill in the blank</translation>
    </message>
    <message>
        <source>未知题型</source>
        <translation>Unknown type</translation>
    </message>
    <message>
        <source>题型: </source>
        <translation>Type: </translation>
    </message>
    <message>
        <source>题目: </source>
        <translation>Question: </translation>
    </message>
    <message>
        <source>选项: </source>
        <translation>Options: </translation>
    </message>
    <message>
        <source>正确答案: </source>
        <translation>Answer: </translation>
    </message>
    <message>
        <source>对  </source>
        <translation>True  </translation>
    </message>
    <message>
        <source>正确</source>
        <translation>True</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>False</translation>
    </message>
    <message>
        <source>答题情况: 答题人数: %1
答对人数: %2,答错人数: %3,未答人数: %4</source>
        <translation>Answers: %1 members
%2 right, %3 wrong, %4 not answered</translation>
    </message>
</context>
<context>
    <name>LessonReport</name>
    <message>
        <source>下课时在场</source>
        <translation>present at the end</translation>
    </message>
    <message>
        <source>记录中断时在场</source>
        <translation>present when the record broke off</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>课堂</source>
        <translation>Course server</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Live video</translation>
    </message>
    <message>
        <source>中控</source>
        <translation>Room control</translation>
    </message>
    <message>
        <source>[表情 %1]</source>
        <translation>[emoticon %1]</translation>
    </message>
    <message>
        <source>送花 ×%1</source>
        <translation>flowers ×%1</translation>
    </message>
    <message>
        <source>[图片无法显示]</source>
        <translation>[the picture cannot be shown]</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>picture</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>课程</source>
        <translation>Course</translation>
    </message>
    <message>
        <source>教师</source>
        <translation>Teacher</translation>
    </message>
    <message>
        <source>直播ID</source>
        <translation>Live ID</translation>
    </message>
    <message>
        <source>计划时间</source>
        <translation>Scheduled</translation>
    </message>
    <message>
        <source>实际时间</source>
        <translation>Held</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>学生</source>
        <translation>Students</translation>
    </message>
    <message>
        <source>控制台未正常结束，记录截至最后一条事件。</source>
        <translation>The console did not end normally; the record goes up to its last event.</translation>
    </message>
    <message>
        <source>课中控制台重新启动了 %1 次。</source>
        <translation>The console was restarted %1 times during the lesson.</translation>
    </message>
    <message>
        <source>记录中有 %1 行损坏，已跳过。</source>
        <translation>%1 damaged lines of the record were skipped.</translation>
    </message>
    <message>
        <source>有 %1 条事件因记录来不及写入而未能记下。</source>
        <translation>%1 events could not be recorded because the record fell behind.</translation>
    </message>
    <message>
        <source>记录超过 %1 MB，其后的部分未读入报告。</source>
        <translation>The record is larger than %1 MB; the part after that is not in the report.</translation>
    </message>
    <message>
        <source>出勤</source>
        <translation>Attendance</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>首次进入</source>
        <translation>First joined</translation>
    </message>
    <message>
        <source>最后离开</source>
        <translation>Last left</translation>
    </message>
    <message>
        <source>在场（分钟）</source>
        <translation>Present (minutes)</translation>
    </message>
    <message>
        <source>讨论</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>表情</source>
        <translation>Emoticons</translation>
    </message>
    <message>
        <source>送花</source>
        <translation>Flowers</translation>
    </message>
    <message>
        <source>第%1次点名时</source>
        <translation>Roll call %1</translation>
    </message>
    <message>
        <source>在场</source>
        <translation>present</translation>
    </message>
    <message>
        <source>不在</source>
        <translation>absent</translation>
    </message>
    <message>
        <source>没有学生进入课堂</source>
        <translation>No student joined the lesson</translation>
    </message>
    <message>
        <source>在场时间线</source>
        <translation>Presence timeline</translation>
    </message>
    <message>
        <source>在场时段</source>
        <translation>Periods present</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>下课</source>
        <translation>end of lesson</translation>
    </message>
    <message>
        <source>记录中断</source>
        <translation>record broke off</translation>
    </message>
    <message>
        <source>离开 %1</source>
        <translation>away %1</translation>
    </message>
    <message>
        <source>点名</source>
        <translation>Roll calls</translation>
    </message>
    <message>
        <source>本节课没有点名。</source>
        <translation>There was no roll call in this lesson.</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>结果（应答/应到）</source>
        <translation>Result (answered/expected)</translation>
    </message>
    <message>
        <source>未得到结果</source>
        <translation>no result</translation>
    </message>
    <message>
        <source>获取结果失败</source>
        <translation>getting the result failed</translation>
    </message>
    <message>
        <source>第%1次</source>
        <translation>No. %1</translation>
    </message>
    <message>
        <source>作业</source>
        <translation>Homework</translation>
    </message>
    <message>
        <source>本节课没有布置作业。</source>
        <translation>No question was assigned in this lesson.</translation>
    </message>
    <message>
        <source>题目</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>布置时间</source>
        <translation>Assigned</translation>
    </message>
    <message>
        <source>正确答案</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>答题人数</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>答对</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>答错</source>
        <translation>Wrong</translation>
    </message>
    <message>
        <source>未答</source>
        <translation>Not answered</translation>
    </message>
    <message>
        <source>答对比例</source>
        <translation>Right (%)</translation>
    </message>
    <message>
        <source>没有标出</source>
        <translation>none marked</translation>
    </message>
    <message>
        <source>未获取详情</source>
        <translation>details not fetched</translation>
    </message>
    <message>
        <source>未获取统计</source>
        <translation>results not fetched</translation>
    </message>
    <message>
        <source>公告：%1</source>
        <translation>Notice: %1</translation>
    </message>
    <message>
        <source>没有讨论</source>
        <translation>No chat</translation>
    </message>
    <message>
        <source>禁言 %1</source>
        <translation>muted %1</translation>
    </message>
    <message>
        <source>解除禁言 %1</source>
        <translation>unmuted %1</translation>
    </message>
    <message>
        <source>全体禁言</source>
        <translation>muted all</translation>
    </message>
    <message>
        <source>解除全体禁言</source>
        <translation>unmuted all</translation>
    </message>
    <message>
        <source>%1中断 %2 (%3–%4)</source>
        <translation>%1 lost for %2 (%3–%4)</translation>
    </message>
    <message>
        <source>%1中断 %2 (%3–%4)，未恢复</source>
        <translation>%1 lost for %2 (%3–%4), not back</translation>
    </message>
    <message>
        <source>课堂事件</source>
        <translation>Lesson events</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>课堂记录 · %1</source>
        <translation>Lesson record · %1</translation>
    </message>
    <message>
        <source>zh-CN</source>
        <comment>the page&apos;s language tag</comment>
        <translation>en</translation>
    </message>
</context>
<context>
    <name>RoomControlStatus</name>
    <message>
        <source>正在发送…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败，正在重试…</source>
        <translation>Failed, trying again…</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Failed</translation>
    </message>
</context>
<context>
    <name>TalkEditMenu</name>
    <message>
        <source>剪切</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
</context>
</TS>
